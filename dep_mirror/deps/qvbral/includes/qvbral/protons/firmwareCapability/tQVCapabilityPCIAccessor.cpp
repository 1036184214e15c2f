/*
 * Holds the tWEXEL instantiations that the header declares as extern templates.
 */
#include <qvbral/protons/firmwareCapability/tQVCapabilityPCIAccessor.h>

namespace nQVBRAL000
{

template class tQVCapabilityPCIAccessor<tWEXEL>;
template class tGeographicAddress<tWEXEL>;

}  // namespace nQVBRAL000
