def run(suite):
    suite.skip("secrets", "not written yet")
