// The columns of a tabbed message at the ratio 2.
#include "base/ui/prompt_columns_test.cpp"
