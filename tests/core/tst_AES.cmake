# OpenSSL's libcrypto is the test oracle for the block cipher and the text and stream routines.
find_package(OpenSSL REQUIRED)
target_link_libraries(tst_AES PRIVATE OpenSSL::Crypto)
