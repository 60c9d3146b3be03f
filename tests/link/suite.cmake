tavrel_test_suite(link LIBS tavrel_link ALONE TransferEndToEndTest.ASlow*:TransferSlowDisk.*)
