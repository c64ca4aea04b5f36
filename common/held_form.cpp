// The output policy over the signature table and the text rule.
#include "common/held_form.hpp"

#include <algorithm>
#include <string_view>

#include "common/text_lines.hpp"

namespace lifcard {

bool beginsAsVolume(ByteView bytes) {
    // A null signature means the table knows no form for these bytes, and such bytes are never
    // taken as a volume.
    const Signature* signature = signatureOf(bytes);
    return signature != nullptr && signature->form == SignatureForm::lifVolume;
}

HeldForm heldFormOf(ByteView firstBytes) {
    // Only the first recognisedPrefixBytes are looked at, so a caller may pass a whole file or
    // just its head and get the same form; a shorter file is taken whole.
    const ByteView first = firstBytes.first(std::min(firstBytes.size(), recognisedPrefixBytes));
    HeldForm form;
    if (const Signature* signature = signatureOf(first)) {
        form.signature = signature->form;
    } else {
        // A signature wins over the text rule, so a form is never both; an empty file is neither
        // and so is never kept.
        form.text = !first.empty() && (isPlainText(first) || isUtf8Text(first));
    }
    return form;
}

std::optional<std::string> formKeeps(const HeldForm& standing, const HeldForm& output) {
    // Equality compares both members, so a text is replaced by a text output and a signed file
    // only by an output of its own signature.
    if (!standing.kept() || standing == output) {
        return std::nullopt;
    }
    const auto keptBy = [](std::string_view holds, std::string_view replacedBy) {
        return "it holds " + std::string(holds) + ", which only " + std::string(replacedBy) +
               " replaces: give the output another name";
    };
    if (standing.text) {
        return keptBy("a text file", "a text file");
    }
    // Reached only with a signature present, since a kept form without text must carry one.
    switch (*standing.signature) {
        case SignatureForm::lifVolume:
            return keptBy(signatureWords(SignatureForm::lifVolume), "a volume");
        case SignatureForm::card:
            return keptBy(signatureWords(SignatureForm::card), "a card image");
        default:
            break;
    }
    return "it holds " + std::string(signatureWords(*standing.signature)) +
           ", which no output replaces: give the output another name";
}

}  // namespace lifcard
