/*
 * The one-realm list, id 1, that an empty configuration uses.
 */
#include "orvo/config/records.h"

namespace orvo::config {

std::vector<Realm> default_realms() {
  Realm realm;
  realm.id = 1;
  realm.name = "Veskaran";
  return {realm};
}

}  // namespace orvo::config
