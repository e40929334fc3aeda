return "probe"
