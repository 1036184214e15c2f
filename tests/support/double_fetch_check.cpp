/*
 * Passes each double fetch to the innermost live expectation and fails the running test when there
 * is none.
 */
#include "double_fetch_check.h"

#include <gtest/gtest.h>

namespace qvtest
{

namespace
{

void onDoubleFetch(const qvsim::DoubleFetch& fetch)
{
   if (!ExpectDoubleFetches::deliver(fetch))
   {
      ADD_FAILURE() << "double fetch of user memory: " << fetch.describe();
   }
}

}  // namespace

void failTestsOnDoubleFetches()
{
   qvsim::setDoubleFetchHandler(onDoubleFetch);
}

}  // namespace qvtest
