/*
 * Wraps the engine's front end, built from a decoder's configuration and freed along with this
 * object.
 */
#include "platform/speech/sphinx/front_end.h"

#include "platform/text/failure.h"
#include "platform/text/messages.h"

#include <pocketsphinx.h>
#include <sphinxbase/fe.h>

namespace voxquill {

std::unique_ptr<FrontEnd> FrontEnd::make(ps_decoder_t* engine, const std::string& modelName, std::string& error) {
    // Built from the decoder's own configuration, so its settings match the model's; a null result
    // is reported as a model that cannot be loaded.
    fe_t* fe = fe_init_auto_r(ps_get_config(engine));
    if (fe == nullptr) {
        fail(error, messages::cannotLoadModel + modelName);
        return nullptr;
    }
    return std::unique_ptr<FrontEnd>(new FrontEnd(fe));
}

FrontEnd::~FrontEnd() {
    fe_free(fe_);
}

std::size_t FrontEnd::cepstrumWidth() const {
    return static_cast<std::size_t>(fe_get_output_size(fe_));
}

}  // namespace voxquill
