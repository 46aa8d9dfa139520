// Acceptance rows: signed carriers install as unsigned ones do, and bytes full of markers
// in the signature's place are never taken in.
#include <string>
#include <vector>

#include "acceptance.h"

namespace winetest {

std::vector<Scenario> Carriers() {
  std::vector<Scenario> rows;
  Scenario s = Named("signed_carrier");
  s.carrier = Carrier::SIGNED;
  rows.push_back(s);
  s = Named("signed_carrier_with_junk_signature");
  s.carrier = Carrier::SIGNED_JUNK;
  s.earlier = Earlier::FILES;
  rows.push_back(s);
  return rows;
}

}  // namespace winetest
