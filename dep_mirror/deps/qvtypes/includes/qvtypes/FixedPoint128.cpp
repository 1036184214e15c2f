#include <qvtypes/FixedPoint128.h>

namespace qvtypes
{

// The two kinds the driver uses, compiled once here with the driver's warnings.
template class FixedPoint128<64, true>;
template class FixedPoint128<64, false>;

}  // namespace qvtypes
