# OpenSSL's libcrypto runs beside our AES-128 and MD5 so that the ratios come from one run.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_Ciphers PRIVATE OpenSSL::Crypto)
