# GMP checks the primes and orders of the curves the key objects build.
find_library(GMP_LIB gmp REQUIRED)
target_link_libraries(tst_ECC PRIVATE ${GMP_LIB})
