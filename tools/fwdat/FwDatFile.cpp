#include "FwDatFile.h"

namespace fwdat {

std::string write(const Description& d) { (void)d; return {}; }

}  // namespace fwdat
