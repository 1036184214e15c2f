/*
 * Registers benchmarks and records, under the same name, the baselines each one is compared with.
 * Both registration functions fill one shared map, which comparisonsOf reads by exact name, so a
 * baseline and an unknown name alike give an empty list.
 */
#include <map>

#include "bench.h"

namespace qvbench
{

namespace
{

std::map<std::string, std::vector<std::string>>& comparisons()
{
   // Built on first use, so namespace-scope initializers may register in whatever order they run.
   static std::map<std::string, std::vector<std::string>> instance;
   return instance;
}

}  // namespace

benchmark::internal::Benchmark* measure(const std::string& name, Function function,
                                        const std::string& baseline, const std::string& alsoAgainst)
{
   std::vector<std::string>& against = comparisons()[name];
   against = {baseline};
   if (!alsoAgainst.empty())
   {
      against.push_back(alsoAgainst);
   }
   return benchmark::RegisterBenchmark(name.c_str(), std::move(function));
}

benchmark::internal::Benchmark* baseline(const std::string& name, Function function)
{
   comparisons()[name] = {};
   return benchmark::RegisterBenchmark(name.c_str(), std::move(function));
}

std::vector<std::string> comparisonsOf(const std::string& name)
{
   const auto it = comparisons().find(name);
   return it == comparisons().end() ? std::vector<std::string>() : it->second;
}

}  // namespace qvbench
