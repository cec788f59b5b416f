def run(suite):
    suite.skip("ftp", "not written yet")
