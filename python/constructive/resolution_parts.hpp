// The parts of constructive.resolution that its companion files bind: the
// module's init (python/constructive/resolution.cpp) calls each where the
// module binds it, so that its names and classes come in their usual order.
#pragma once

#include <pybind11/pybind11.h>

namespace bindings::resolution_bindings {

// translate_ipc_to_fol and get_frame_axioms, TranslationResolutionProver,
// TranslationResolutionResult, then ConstructiveResolutionProver and
// prove_resolution (resolution_translation.cpp).
void register_translation(pybind11::module_& m);

}  // namespace bindings::resolution_bindings
