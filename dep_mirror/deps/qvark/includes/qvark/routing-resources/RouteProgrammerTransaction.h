// A programming or unprogramming walk through the route programmer: begin just before the first
// setting is written, end once after the last, and only when begin was called.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

#include <qvark/RouteProgrammerInterface.h>
#include <qvark/topography/Terminal.h>
#include <qvark/topography/TopographyInfo.h>

namespace qvark
{

class AutoRouteProgrammerTransaction
{
public:
   // endStatus: where the programmer's end reports.
   AutoRouteProgrammerTransaction(const TopographyInfo& info_, RouteProgrammerInterface& programmer_,
                                  nQVBRALS100::tStatus& endStatus_)
       : info(info_), programmer(programmer_), endStatus(endStatus_), begun(false)
   {
   }
   ~AutoRouteProgrammerTransaction()
   {
      if (begun)
      {
         programmer.end(endStatus);
      }
   }

   // Writes the edge's settings in table order with the subtopography of its destination; each
   // setting with the given status (the walk stops at the first failure there).
   void writeEdge(const Edge& edge, const Terminal& destination, nQVBRALS100::tStatus& status)
   {
      const EdgeSetting* const settings = info.settings + edge.def->firstSetting;
      for (uint32_t i = 0; i < edge.def->numSettings && status.isNotFatal(); ++i)
      {
         writeSetting(destination.def->subtopographyId, settings[i], status);
      }
   }
   // The same, each setting with a status of its own merged into the caller's, so a failed write
   // does not stop the later ones.
   void forceWriteEdge(const Edge& edge, const Terminal& destination, nQVBRALS100::tStatus& status)
   {
      const EdgeSetting* const settings = info.settings + edge.def->firstSetting;
      for (uint32_t i = 0; i < edge.def->numSettings; ++i)
      {
         nQVBRALS100::tStatus settingStatus;
         writeSetting(destination.def->subtopographyId, settings[i], settingStatus);
         status.merge(settingStatus);
      }
   }

private:
   void writeSetting(uint32_t subtopographyId, const EdgeSetting& setting,
                     nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      if (!begun)
      {
         begun = true;
         programmer.begin(status);
      }
      programmer.applySetting(subtopographyId, setting.type, setting.value, status);
   }

   const TopographyInfo& info;
   RouteProgrammerInterface& programmer;
   nQVBRALS100::tStatus& endStatus;
   bool begun;

   AutoRouteProgrammerTransaction(const AutoRouteProgrammerTransaction&) = delete;
   AutoRouteProgrammerTransaction& operator=(const AutoRouteProgrammerTransaction&) = delete;
};

// The unprogramming walk: its end reports into a status of its own, which is dropped.
class AutoRouteUnprogrammerTransaction
{
public:
   AutoRouteUnprogrammerTransaction(const TopographyInfo& info, RouteProgrammerInterface& programmer)
       : transaction(info, programmer, endStatus)
   {
   }
   AutoRouteProgrammerTransaction& get() { return transaction; }

private:
   nQVBRALS100::tStatus endStatus;
   AutoRouteProgrammerTransaction transaction;
};

}  // namespace qvark
