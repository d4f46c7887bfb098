/*
 * Builds each entry's identifier bytes for both trees. ISO names are copied as stored, and files
 * gain ";1". Joliet names go through the shared encoder, with the version appended before
 * encoding.
 */
#include "engine/iso/identifiers.h"

namespace tavrin::iso {

std::string IsoFileIdentifier(std::string_view shortName) {
    std::string identifier(shortName);
    identifier += kFileVersion;
    return identifier;
}

std::string IsoDirectoryIdentifier(std::string_view shortName) {
    return std::string(shortName);
}

std::string JolietFileIdentifier(JolietNameEncoder& encoder, std::string_view longName) {
    std::string text(longName);
    text += kFileVersion;
    return encoder.Encode(text);
}

std::string JolietDirectoryIdentifier(JolietNameEncoder& encoder, std::string_view longName) {
    return encoder.Encode(longName);
}

}  // namespace tavrin::iso
