error("framework exploded")
