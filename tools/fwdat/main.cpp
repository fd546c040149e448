/*
 * Passes the arguments after the program name to fwdat::command().
 */
#include <iostream>

#include "FwDatFile.h"

int main(int argc, char** argv) {
  return fwdat::command(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
