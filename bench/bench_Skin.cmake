# The skin manager and the drawing helpers live in the toolkit.
target_link_libraries(bench_Skin PRIVATE tolva_ui)
