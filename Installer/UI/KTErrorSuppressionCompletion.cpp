/*
 * Creates a completion that holds its block; calling it with a check-box state runs the block, or
 * does nothing when the block is empty.
 */
#include "Installer/UI/KTErrorSuppressionCompletion.h"

PF_DEFINE_CLASS(KTErrorSuppressionCompletion, pf::Object)

pf::Ref<KTErrorSuppressionCompletion> KTErrorSuppressionCompletion::make(Block block) {
    pf::Ref<KTErrorSuppressionCompletion> completion = pf::make<KTErrorSuppressionCompletion>();
    completion->block_ = std::move(block);
    return completion;
}
