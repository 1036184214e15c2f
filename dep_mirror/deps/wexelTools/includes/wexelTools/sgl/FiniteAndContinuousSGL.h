// The view a channel starts from: one finite list and one ring. With both holding transfers,
// the finite tail names the ring's head, so the channel runs the finite part once and then
// the ring. Neither list is owned.
//
//   finite    ring      commit
//   entries   empty     finite makeFinite
//   empty     entries   ring makeContinuous (pair flag)
//   entries   entries   finite commit, ring makeContinuous (no pair flag), finite connect
//   empty     empty     nothing
#pragma once

#include <stdint.h>

#include <qvbral/protons/WEXEL/tWEXELSGL.h>
#include <qvbral/quarks/status/status.h>
#include <qvsdbg/qvsdbg.h>
#include <wexelTools/sgl/ContinuousSGL.h>
#include <wexelTools/sgl/FiniteSGL.h>
#include <wexelTools/sgl/SGLType.h>

namespace wexeltools
{

template <class tSGL, class tDMAConfiguration, class tDMAMap, class tLink>
class FiniteAndContinuousSGL
{
public:
   typedef FiniteSGL<tSGL, tDMAConfiguration, tDMAMap, tLink> tFinite;
   typedef ContinuousSGL<tSGL, tDMAConfiguration, tDMAMap, tLink> tContinuous;

   FiniteAndContinuousSGL(tFinite& finite, tContinuous& continuous)
       : finiteSGLRef(finite), continuousSGLRef(continuous)
   {
   }
   virtual ~FiniteAndContinuousSGL() {}

   // Type 0 to the finite list (only while the ring is empty), 1 to the ring, others nowhere.
   void addTransfer(uint32_t type, tDMAMap& map, nQVBRALS100::tStatus& status)
   {
      if (type == kSGLTypeFinite)
      {
         QVSDBG_ASSERT_MSG(continuousSGLRef.isEmpty(),
                           "Only add operation if no continuous transfers or self configs have "
                           "been added.");
         finiteSGLRef.addTransfer(map, status);
      }
      else if (type == kSGLTypeContinuous)
      {
         continuousSGLRef.addTransfer(map, status);
      }
   }

   void commit(nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      const bool finite = !finiteSGLRef.isEmpty();
      const bool ring = !continuousSGLRef.isEmpty();
      if (finite && !ring)
      {
         finiteSGLRef.makeFinite(status);
      }
      else if (!finite && ring)
      {
         continuousSGLRef.makeContinuous(true, status);
      }
      else if (finite && ring)
      {
         finiteSGLRef.commit(status);
         continuousSGLRef.makeContinuous(false, status);
         finiteSGLRef.connect(continuousSGLRef, status);
      }
   }

   operator nQVBRAL000::tLinkInformation() const
   {
      QVSDBG_ASSERT_MSG(!(finiteSGLRef.isEmpty() && continuousSGLRef.isEmpty()),
                        "There should be at least a finite or a continuous SGL.");
      return !finiteSGLRef.isEmpty() ? static_cast<nQVBRAL000::tLinkInformation>(finiteSGLRef)
                                     : static_cast<nQVBRAL000::tLinkInformation>(continuousSGLRef);
   }

   tFinite& getFinite() const { return finiteSGLRef; }
   tContinuous& getContinuous() const { return continuousSGLRef; }

private:
   tFinite& finiteSGLRef;
   tContinuous& continuousSGLRef;
};

// The board's instantiation.
typedef FiniteAndContinuousSGL<nQVBRAL000::tWEXELSGL, nQVBRAL000::tDMAConfiguration,
                               nQVBRAL000::tDMAMapCore, nQVBRAL000::tWEXELSGLChunkyLink>
    tFiniteAndContinuousSGL;
typedef tFiniteAndContinuousSGL::tFinite tFiniteSGL;
typedef tFiniteAndContinuousSGL::tContinuous tContinuousSGL;

}  // namespace wexeltools
