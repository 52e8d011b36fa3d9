# `cmake --graphviz` (scripts/check-structure): the project's own targets
# and their links, one graph file.
set(GRAPHVIZ_EXTERNAL_LIBS TRUE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
# The link checks' throw-away modules and their link-feature markers are not
# part of the structure.
set(GRAPHVIZ_IGNORE_TARGETS "_link_check$" "LINK_LIBRARY:")
