// Writes the table of the run's lines as the nightly wrapper reads it
// (packaging/run-lines.tsv): run_lines_table > packaging/run-lines.tsv
#include <iostream>

#include "join/run_lines.h"

int main() {
    vorlimb::WriteRunLinesTable(std::cout);
    return std::cout ? 0 : 1;
}
