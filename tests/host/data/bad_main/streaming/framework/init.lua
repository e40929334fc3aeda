-- Records that the framework ran, and in which order.
boot = boot or {}
boot[#boot + 1] = "framework"
framework_runs = (framework_runs or 0) + 1
