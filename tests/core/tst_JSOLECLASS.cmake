# OpenSSL's libcrypto is the oracle of the token scripts.
find_package(OpenSSL REQUIRED)
target_link_libraries(tst_JSOLECLASS PRIVATE OpenSSL::Crypto)
