-- Required by GameApp before the main module; the suite checks that it ran first.
BOOT_ORDER = { "framework.init" }
