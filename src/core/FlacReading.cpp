/*
 * Decodes a FLAC file completely into a float buffer or returns the reason it could not. libFLAC
 * calls back into one FlacDecoding: the stream header sets the rate, scale and declared length,
 * then each frame is checked against the header and appended. The first problem found is kept, and
 * the caller's output is written once length and checksum both agree.
 */
#include "core/FlacReading.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <limits>

namespace quelto
{
namespace
{
// Samples per channel allocated before any frame decodes: about 22 s at 48 kHz.
constexpr FLAC__uint64 firstAllocation = FLAC__uint64(1) << 20;

struct FlacDecoding
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    FLAC__uint64 declared = 0;
    int decoded = 0;
    float scale = 0.0f;
    juce::String problem;

    static FLAC__StreamDecoderWriteStatus onFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const channels[], void* context)
    {
        auto& d = *static_cast<FlacDecoding*>(context);
        const auto length = int(frame->header.blocksize);
        // A frame that comes before a usable header fails here too, as the buffer still has no
        // channels. The sum is taken in 64 bits; declared fits an int, so decoded does as well
        // once this passes.
        if (d.problem.isNotEmpty() || int(frame->header.channels) != d.buffer.getNumChannels() ||
            FLAC__uint64(d.decoded) + FLAC__uint64(length) > d.declared)
        {
            d.problem = d.problem.isNotEmpty() ? d.problem : "its frames do not match its header";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        if (length > d.buffer.getNumSamples() - d.decoded)
            d.grow(d.decoded + length);
        for (int c = 0; c < d.buffer.getNumChannels(); ++c)
        {
            auto* out = d.buffer.getWritePointer(c, d.decoded);
            for (int i = 0; i < length; ++i)
                out[i] = float(channels[c][i]) * d.scale;
        }
        d.decoded += length;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* context)
    {
        auto& d = *static_cast<FlacDecoding*>(context);
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        const auto& info = metadata->data.stream_info;
        // A total of 0 is how FLAC says the length is unknown; it is refused, since the later
        // checks measure against the declared length.
        if (info.total_samples == 0 || info.total_samples > FLAC__uint64(std::numeric_limits<int>::max()) ||
            info.channels < 1 || info.bits_per_sample < 4 || info.sample_rate == 0)
        {
            d.problem = "its header declares no usable audio";
            return;
        }
        d.declared = info.total_samples;
        d.sampleRate = double(info.sample_rate);
        // Full scale is 2 to the power of bits - 1: at 16 bits the divisor is 32768, so -32768
        // becomes -1.0 and 16384 becomes 0.5.
        d.scale = 1.0f / float(FLAC__uint64(1) << (info.bits_per_sample - 1));
        d.buffer.setSize(int(info.channels), int(std::min(info.total_samples, firstAllocation)));
    }

    // The header's length is only a claim: a garbled one may ask for gigabytes. The buffer grows with the
    // frames that really decode, doubling up to the declared length, which a good file reaches exactly.
    void grow(int needed)
    {
        // With 1048576 samples full and a frame of 4096, needed is 1052672 and doubled is 2097152;
        // a declared length of 1500000 caps the new size there. onFrame has already checked that
        // needed is within declared. Decoded samples are kept and the new tail is left uncleared,
        // for frames to fill.
        const auto doubled = std::max(FLAC__uint64(needed), 2 * FLAC__uint64(buffer.getNumSamples()));
        buffer.setSize(buffer.getNumChannels(), int(std::min(doubled, declared)), true, false, true);
    }

    static void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* context)
    {
        auto& d = *static_cast<FlacDecoding*>(context);
        if (d.problem.isEmpty())
            d.problem = FLAC__StreamDecoderErrorStatusString[status];
    }
};

juce::String decodeInto(const juce::File& file, FlacDecoding& d)
{
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return "no decoder";
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    if (FLAC__stream_decoder_init_file(decoder, file.getFullPathName().toRawUTF8(), FlacDecoding::onFrame,
                                       FlacDecoding::onMetadata, FlacDecoding::onError,
                                       &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        FLAC__stream_decoder_delete(decoder);
        return "it does not open";
    }
    const bool ran = FLAC__stream_decoder_process_until_end_of_stream(decoder);
    // finish is what reports the MD5 comparison, so it must run before the decoder is deleted.
    const bool sumMatches = FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
    // Checked first: an abort from onFrame also makes ran false, and would otherwise be reported
    // as not being FLAC.
    if (d.problem.isNotEmpty())
        return d.problem;
    if (!ran || d.declared == 0)
        return "it is not FLAC";
    if (FLAC__uint64(d.decoded) != d.declared)
        return "it ends after " + juce::String(d.decoded) + " of " + juce::String((juce::int64)d.declared) +
               " frames";
    if (!sumMatches)
        return "its checksum does not match";
    return {};
}
} // namespace

juce::String decodeWholeFlac(const juce::File& file, WholeFlac& out)
{
    if (!file.existsAsFile())
        return "it is missing";
    FlacDecoding d;
    if (auto problem = decodeInto(file, d); problem.isNotEmpty())
        return problem;
    out.buffer = std::move(d.buffer);
    out.sampleRate = d.sampleRate;
    return {};
}
} // namespace quelto
