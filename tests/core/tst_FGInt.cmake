# GMP is the test oracle for the big-integer arithmetic and the prime tests.
find_library(GMP_LIB gmp REQUIRED)
target_link_libraries(tst_FGInt PRIVATE ${GMP_LIB})
