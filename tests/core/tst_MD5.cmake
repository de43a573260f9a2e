# OpenSSL's libcrypto is the test oracle for the digests.
find_package(OpenSSL REQUIRED)
target_link_libraries(tst_MD5 PRIVATE OpenSSL::Crypto)
