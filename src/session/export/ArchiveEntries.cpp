/*
 * Patches a finished zip archive in place. The directory block is read into memory, the host and
 * permission fields of its entries are overwritten there, and the block goes back to the same
 * offset at the same size. Nothing is written until the whole directory has passed its checks, so
 * a refused archive keeps its bytes.
 */
#include "session/export/ArchiveEntries.h"

namespace quelto::exporting
{
namespace
{
constexpr juce::uint32 endSignature = 0x06054b50;
constexpr juce::uint32 entrySignature = 0x02014b50;
constexpr int endSize = 22;           // the end record, without a comment
constexpr size_t entryFixedSize = 46; // a directory entry before its name, extra field and comment
constexpr juce::uint16 madeOnUnix = (3 << 8) | 20; // host 3 (Unix), format version 2.0
constexpr juce::uint32 plainFile = 0100644u << 16; // a regular file, rw-r--r--

juce::uint16 read16(const juce::uint8* at)
{
    return juce::ByteOrder::littleEndianShort(at);
}

juce::uint32 read32(const juce::uint8* at)
{
    return juce::ByteOrder::littleEndianInt(at);
}

void write16(juce::uint8* at, juce::uint16 value)
{
    at[0] = juce::uint8(value & 0xff);
    at[1] = juce::uint8(value >> 8);
}

void write32(juce::uint8* at, juce::uint32 value)
{
    write16(at, juce::uint16(value & 0xffff));
    write16(at + 2, juce::uint16(value >> 16));
}

struct Directory
{
    juce::int64 offset = 0;
    int entries = 0;
    juce::MemoryBlock bytes;
};

bool readDirectory(const juce::File& file, Directory& directory)
{
    juce::FileInputStream in(file);
    const auto size = file.getSize();
    juce::uint8 end[endSize];
    // The end record is looked for only in the last 22 bytes; an archive comment would push it
    // forward and the signature test would fail.
    if (!in.openedOk() || size < endSize || !in.setPosition(size - endSize) ||
        in.read(end, endSize) != endSize || read32(end) != endSignature)
        return false;
    directory.entries = read16(end + 10);
    const auto length = read32(end + 12);
    directory.offset = read32(end + 16);
    // `offset` is 64-bit, so the sum of two large 32-bit values cannot wrap around and pass as a
    // small one.
    if (directory.offset + length > size - endSize)
        return false;
    directory.bytes.setSize(length);
    return in.setPosition(directory.offset) && in.read(directory.bytes.getData(), int(length)) == int(length);
}

bool markEntries(Directory& directory)
{
    auto* bytes = static_cast<juce::uint8*>(directory.bytes.getData());
    const size_t length = directory.bytes.getSize();
    size_t at = 0;
    for (int i = 0; i < directory.entries; ++i)
    {
        if (at + entryFixedSize > length || read32(bytes + at) != entrySignature)
            return false;
        write16(bytes + at + 4, madeOnUnix);
        write32(bytes + at + 38, plainFile);
        // The three lengths cover the name, extra field and comment: a 9-byte name with neither of
        // the others advances by 46 + 9 = 55.
        at += entryFixedSize + read16(bytes + at + 28) + read16(bytes + at + 30) + read16(bytes + at + 32);
    }
    // The entries must fill the block exactly, so leftover bytes or a last entry running past the
    // end also refuse the archive.
    return at == length;
}
} // namespace

bool markEntriesAsMadeOnUnix(const juce::File& file)
{
    Directory directory;
    if (!readDirectory(file, directory) || !markEntries(directory))
        return false;
    juce::FileOutputStream out(file); // positioned at the end; nothing is cut off
    return out.openedOk() && out.setPosition(directory.offset) &&
           out.write(directory.bytes.getData(), directory.bytes.getSize()) &&
           (out.flush(), out.getStatus().wasOk());
}
} // namespace quelto::exporting
