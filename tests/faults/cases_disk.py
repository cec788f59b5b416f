def run(suite):
    suite.skip("disk", "not written yet")
