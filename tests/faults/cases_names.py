def run(suite):
    suite.skip("names", "not written yet")
