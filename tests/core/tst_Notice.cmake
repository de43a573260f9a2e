# A handler of the wrong payload type must not compile: build a file that has one, outside
# the normal build, and pass only when the compiler refuses it for that reason.
add_library(notice_wrong_payload OBJECT EXCLUDE_FROM_ALL
    ${CMAKE_CURRENT_SOURCE_DIR}/core/NoticeWrongPayload.cpp)
target_link_libraries(notice_wrong_payload PRIVATE tolva_client)
add_test(NAME core.NoticeWrongPayload
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target notice_wrong_payload)
set_tests_properties(core.NoticeWrongPayload PROPERTIES LABELS core
    PASS_REGULAR_EXPRESSION "the handler does not take this notice's payload")
