#pragma once
// Registration of the service routes.

#include "http.hpp"
#include "identity.hpp"
#include "store.hpp"

namespace kor_emulator {

void addSecretsRoutes(Router& router, Store& store, const Identity& identity);
void addResourceManagerRoutes(Router& router, Store& store, const Identity& identity);

}  // namespace kor_emulator
