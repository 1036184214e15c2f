// What the controllers of the isolated channel share: the maps they drive and the poller of
// their hardware waits (microsecond time-outs, sleeps on the precise timebase).
#pragma once

#include <qv5917_regMaps/QuelvarIsoFpgaRegMap.h>
#include <qvbral/quarks/time/time.h>
#include <yelt/poller/Poller.h>

namespace qv5917_driver
{

typedef qv5917_regmaps::tQuelvarIsoFpgaRegMap tIsoFpgaRegMap;
typedef qv5917_regmaps::tQuelvarIsoChannelRegmap tIsoChannelRegMap;
typedef qv5917_regmaps::tQuelvarStateRegmap tStateRegMap;

typedef yelt::Poller<
    nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep, nQVBRAL000::tTimebasePrecise> >
    tIsolatedPoller;

}  // namespace qv5917_driver
