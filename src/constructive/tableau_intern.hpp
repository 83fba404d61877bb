// The index of a value in a table of distinct values, added on first use:
// how the derivation tree and the branch state number their worlds and
// texts (used by tableau_tree.cpp and tableau_branch.cpp alone).
//
// Strong guarantee: when adding the value throws, the index is as before.
#pragma once

#include <cstdint>
#include <vector>

namespace constructive::tableau_detail {

template <typename Value, typename Key, typename Map>
std::uint32_t intern(std::vector<Value>& table, Map& indices, const Key& key) {
  auto [it, added] = indices.try_emplace(Value(key), static_cast<std::uint32_t>(table.size()));
  if (added) {
    try {
      table.emplace_back(key);
    } catch (...) {
      indices.erase(it);
      throw;
    }
  }
  return it->second;
}

}  // namespace constructive::tableau_detail
