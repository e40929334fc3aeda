error("main exploded")
