def run(suite):
    suite.skip("permissions", "not written yet")
