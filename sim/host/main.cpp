#include <cstdio>

int main()
{
   std::printf("qv5917 host: nothing to run yet\n");
   return 0;
}
