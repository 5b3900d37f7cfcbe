/*
 * Synthesises a set of drum sounds from sines, square waves and filtered noise. Each kind has a
 * struct of parameters and a function that renders it: it makes a cleared stereo buffer, lays the
 * tone and noise into it and passes the result to finish. factoryDrums ties a folder, a name and
 * fixed parameters to a function that renders the sound when called with a sample rate, so
 * building the list produces no audio.
 */
#include "Drums.h"

#include "Synthesis.h"

namespace quelto::sounds
{
namespace
{
using Buffer = juce::AudioBuffer<float>;

// Half a second at 48000 Hz gives 24000 samples, and a length that rounds down to none still gives
// one. The clear is needed because a new AudioBuffer's contents are undefined and addCentre and
// addNoise add to what is there.
Buffer makeBuffer(double sampleRate, double seconds)
{
    Buffer audio(2, std::max(1, int(sampleRate * seconds)));
    audio.clear();
    return audio;
}

// Adds the same mono signal to both channels.
template <typename Signal>
void addCentre(Buffer& audio, double sampleRate, Signal&& signal)
{
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        // Calls the signal once per sample, in time order, and shares the value between the
        // channels. The callers' lambdas advance a phase at each call, so calling them once per
        // channel would double their pitch.
        const float v = signal(i / sampleRate);
        audio.addSample(0, i, v);
        audio.addSample(1, i, v);
    }
}

// Adds filtered noise with an envelope, decorrelated between the channels for width.
template <typename Envelope>
void addNoise(Buffer& audio, double sampleRate, uint32_t seed, Svf::Kind kind, double cutoff, double q,
              float level, Envelope&& envelope)
{
    for (int c = 0; c < 2; ++c)
    {
        // Each channel has its own noise and filter: seed 11 gives 11 on the left and 7930 on the
        // right. A shared filter would carry one channel's memory into the other. The envelope
        // runs from time 0 again for the second channel, so it must depend on time alone and keep
        // no state.
        Noise noise(seed + uint32_t(c) * 7919u);
        Svf filter(kind, cutoff, q, sampleRate);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.addSample(c, i, level * float(envelope(i / sampleRate)) * filter.process(noise.next()));
    }
}

// Frequencies are in Hz and times in seconds. click is the level of the noise layer, and drive
// sets how hard the body is saturated and must not be 0, because the body is divided by its tanh.
struct Kick
{
    double startHz, endHz, sweepSeconds, decaySeconds, click, drive, length;
};

Buffer kick(const Kick& k, double sampleRate, uint32_t seed)
{
    auto audio = makeBuffer(sampleRate, k.length);
    double phase = 0.0;
    addCentre(audio, sampleRate, [&](double t) {
        const double hz = k.endHz + (k.startHz - k.endHz) * decay(t, k.sweepSeconds);
        // The phase is summed sample by sample because the pitch moves. Computing sin(twoPi * hz *
        // t) with a changing hz would distort the sweep.
        phase += twoPi * hz / sampleRate;
        const double body = std::sin(phase) * decay(t, k.decaySeconds);
        // Dividing by tanh(drive) keeps a body of 1 at 1 whatever the drive, so drive changes the
        // shape rather than the peak. A body of 0.5 becomes about 0.96 with a drive of 4, but
        // about 0.63 with 1.1.
        return float(std::tanh(k.drive * body) / std::tanh(k.drive));
    });
    // The beater: a few milliseconds of bright noise.
    addNoise(audio, sampleRate, seed, Svf::Kind::highpass, 2500.0, 0.7, float(k.click),
             [](double t) { return decay(t, 0.004); });
    finish(audio, 0.95f, sampleRate);
    return audio;
}

// bodyHz is the lower of two tones, and noiseHz is the centre of the band-passed noise. Body and
// noise have separate decays.
struct Snare
{
    double bodyHz, bodyDecay, noiseDecay, noiseHz, noiseLevel, length;
};

Buffer snare(const Snare& s, double sampleRate, uint32_t seed)
{
    auto audio = makeBuffer(sampleRate, s.length);
    double low = 0.0, high = 0.0;
    addCentre(audio, sampleRate, [&](double t) {
        // Both tones share this bend, so their ratio stays at 1.72 while the pitch drops: a 240 Hz
        // body has its second tone at 412.8 Hz once the bend has died away.
        const double bend = 1.0 + 0.4 * decay(t, 0.01);
        low += twoPi * s.bodyHz * bend / sampleRate;
        high += twoPi * s.bodyHz * 1.72 * bend / sampleRate;
        return float((0.7 * std::sin(low) + 0.35 * std::sin(high)) * decay(t, s.bodyDecay));
    });
    addNoise(audio, sampleRate, seed, Svf::Kind::bandpass, s.noiseHz, 0.6, float(s.noiseLevel),
             [&](double t) { return decay(t, s.noiseDecay); });
    finish(audio, 0.9f, sampleRate);
    return audio;
}

// spacing is the time from the start of one burst to the next. With a single burst it has no
// effect, and the table uses 0 there for snaps.
struct Clap
{
    int bursts;
    double spacing, tailDecay, bandHz, length;
};

Buffer clap(const Clap& c, double sampleRate, uint32_t seed)
{
    auto audio = makeBuffer(sampleRate, c.length);
    addNoise(audio, sampleRate, seed, Svf::Kind::bandpass, c.bandHz, 1.2, 1.0f, [&](double t) {
        double level = 0.0;
        // Each burst that has begun contributes its own short decay, and the loudest one wins.
        // Adding them up instead would make the later bursts louder.
        for (int b = 0; b < c.bursts; ++b)
            if (const double start = b * c.spacing; t >= start)
                level = std::max(level, decay(t - start, 0.006));
        // The tail begins together with the last burst: four bursts 0.011 s apart start at 0,
        // 0.011, 0.022 and 0.033 s, and the tail at 0.033 s. A single burst has its tail from time
        // 0.
        const double tailStart = (c.bursts - 1) * c.spacing;
        if (t >= tailStart)
            level = std::max(level, 0.6 * decay(t - tailStart, c.tailDecay));
        return level;
    });
    finish(audio, 0.9f, sampleRate);
    return audio;
}

// Six square waves at inharmonic ratios, high-passed: a metallic cymbal colour.
struct Metal
{
    // The oscillators run at baseHz times the ratios, so 400 Hz gives 800 to 3284 Hz. highpassHz
    // also places the band-pass, 1.4 times higher: 7000 puts it at 9800 Hz. noise is mixed in
    // before the filters.
    double baseHz, decaySeconds, highpassHz, length, noise;
};

Buffer metal(const Metal& m, double sampleRate, uint32_t seed)
{
    static constexpr double ratios[] = {2.0, 3.0, 4.16, 5.43, 6.79, 8.21};
    auto audio = makeBuffer(sampleRate, m.length);
    for (int c = 0; c < 2; ++c)
    {
        Svf highpass(Svf::Kind::highpass, m.highpassHz, 0.8, sampleRate);
        Svf band(Svf::Kind::bandpass, m.highpassHz * 1.4, 0.9, sampleRate);
        Noise noise(seed + uint32_t(c));
        // These phases count cycles, not radians. The channels start alike except for the first
        // oscillator, which is a tenth of a cycle ahead on the right.
        double phases[6] = {0.1 * c, 0.2, 0.3, 0.4, 0.5, 0.6};
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double t = i / sampleRate;
            double sum = 0.0;
            for (int p = 0; p < 6; ++p)
            {
                // The right channel runs 0.2 % higher, 801.6 Hz against 800, so the two sides
                // slowly drift apart and the sound gains width.
                phases[p] += m.baseHz * ratios[p] * (1.0 + 0.002 * c) / sampleRate;
                // The fractional part of the phase tells where in the cycle the wave is: the first
                // half adds 1, the second takes 1 away.
                sum += phases[p] - std::floor(phases[p]) < 0.5 ? 1.0 : -1.0;
            }
            const double tone = band.process(float(sum / 6.0 + m.noise * noise.next()));
            // The decay is applied after both filters, so it shapes their ringing as well. Writing
            // with setSample is enough because nothing else has been put in this buffer.
            audio.setSample(c, i, float(highpass.process(float(tone)) * decay(t, m.decaySeconds)));
        }
    }
    finish(audio, 0.8f, sampleRate);
    return audio;
}

// attack is a rise time in seconds and must be above 0, since the envelope divides by it. A jingle
// of 0 leaves the bells out.
struct Shaker
{
    double bandHz, attack, decaySeconds, jingle, length;
};

Buffer shaker(const Shaker& s, double sampleRate, uint32_t seed)
{
    auto audio = makeBuffer(sampleRate, s.length);
    addNoise(audio, sampleRate, seed, Svf::Kind::bandpass, s.bandHz, 1.5, 1.0f, [&](double t) {
        // Rises in a straight line, reaching half its height after 0.01 s when the attack is 0.02,
        // and starts to decay once the rise is over. The max holds the decay at its start until
        // then.
        return std::min(1.0, t / s.attack) * decay(std::max(0.0, t - s.attack), s.decaySeconds);
    });
    if (s.jingle > 0.0)
    {
        // The bells get the shaker's own length and rate, so both buffers hold the same number of
        // samples, as addFrom needs. They ring half as long again as the noise.
        auto bells = metal({1450.0, s.decaySeconds * 1.5, 5000.0, s.length, 0.2}, sampleRate, seed + 3);
        for (int c = 0; c < 2; ++c)
            audio.addFrom(c, 0, bells, c, 0, audio.getNumSamples(), float(s.jingle));
    }
    finish(audio, 0.8f, sampleRate);
    return audio;
}

// bend is a fraction of the pitch: 0.6 on a 90 Hz tom adds 54 Hz times a short decay, and the
// pitch then settles at 90.
struct Tom
{
    double hz, bend, decaySeconds, noise, length;
};

Buffer tom(const Tom& d, double sampleRate, uint32_t seed)
{
    auto audio = makeBuffer(sampleRate, d.length);
    double phase = 0.0;
    addCentre(audio, sampleRate, [&](double t) {
        phase += twoPi * d.hz * (1.0 + d.bend * decay(t, 0.05)) / sampleRate;
        return float(std::sin(phase) * decay(t, d.decaySeconds));
    });
    // The noise band follows the tom's pitch at six times its frequency, 540 Hz for a 90 Hz tom,
    // so a lower tom also gets a darker attack.
    addNoise(audio, sampleRate, seed, Svf::Kind::bandpass, d.hz * 6.0, 0.8, float(d.noise),
             [](double t) { return decay(t, 0.015); });
    finish(audio, 0.9f, sampleRate);
    return audio;
}

// Hand drums: a pitched membrane whose pitch moves (down for a slap, up for a pot drum), with a skin slap.
struct Hand
{
    // A negative bend starts below the resting pitch: -0.5 at 150 Hz takes off 75 Hz times the
    // decay, so the tone rises as the bend fades.
    double hz, bend, bendSeconds, decaySeconds, slap, slapHz, length;
};

Buffer hand(const Hand& h, double sampleRate, uint32_t seed)
{
    auto audio = makeBuffer(sampleRate, h.length);
    double phase = 0.0;
    addCentre(audio, sampleRate, [&](double t) {
        phase += twoPi * h.hz * (1.0 + h.bend * decay(t, h.bendSeconds)) / sampleRate;
        // The overtone is computed from the same phase, so it follows the bend. At 2.01 instead of
        // 2 it sits slightly off the octave.
        return float((std::sin(phase) + 0.25 * std::sin(2.01 * phase)) * decay(t, h.decaySeconds));
    });
    addNoise(audio, sampleRate, seed, Svf::Kind::bandpass, h.slapHz, 1.0, float(h.slap),
             [](double t) { return decay(t, 0.01); });
    finish(audio, 0.9f, sampleRate);
    return audio;
}

Buffer bounce(double sampleRate)
{
    auto audio = makeBuffer(sampleRate, 0.8);
    double phase = 0.0;
    addCentre(audio, sampleRate, [&](double t) {
        // The absolute sine returns to zero every 0.2 s, so the pitch leaps up from 300 Hz four
        // times in the 0.8 s, a little less high each time as the decay shrinks the leaps.
        const double hz = 300.0 + 900.0 * std::abs(std::sin(twoPi * 2.5 * t)) * decay(t, 0.4);
        phase += twoPi * hz / sampleRate;
        return float(std::sin(phase) * decay(t, 0.3));
    });
    finish(audio, 0.85f, sampleRate);
    return audio;
}

Buffer drip(double sampleRate)
{
    auto audio = makeBuffer(sampleRate, 0.5);
    double phase = 0.0;
    addCentre(audio, sampleRate, [&](double t) {
        // The pitch falls quickly towards 600 Hz, which remains once the 2200 Hz part has died
        // away.
        const double hz = 2200.0 * decay(t, 0.03) + 600.0;
        phase += twoPi * hz / sampleRate;
        return float(std::sin(phase) * decay(t, 0.08));
    });
    finish(audio, 0.85f, sampleRate);
    return audio;
}

Buffer swell(double sampleRate, uint32_t seed)
{
    auto audio = makeBuffer(sampleRate, 1.2);
    for (int c = 0; c < 2; ++c)
    {
        Noise noise(seed + uint32_t(c));
        Svf filter(Svf::Kind::bandpass, 300.0, 4.0, sampleRate);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double t = i / sampleRate;
            // The cutoff climbs in a straight line from 300 to 5300 Hz, while the half sine below
            // rises from silence to its peak at 0.6 s and falls back. The 1.2 in both lines is the
            // buffer's length in seconds and has to change with it.
            filter.setCutoff(300.0 + 5000.0 * t / 1.2, sampleRate);
            const double envelope = std::sin(juce::MathConstants<double>::pi * t / 1.2);
            audio.setSample(c, i, float(envelope * filter.process(noise.next())));
        }
    }
    finish(audio, 0.8f, sampleRate);
    return audio;
}

// Holding the renderer in a std::function lets sounds with different parameter structs share one
// list.
DrumSound make(const char* folder, const char* name, std::function<Buffer(double)> render)
{
    return {folder, name, std::move(render)};
}
} // namespace

std::vector<DrumSound> factoryDrums()
{
    constexpr auto kicks = "01_BD_Kick", snares = "02_SD_Snare", claps = "03_CP_Clap",
                   hats = "04_CH_Closed_Hat", openHats = "05_OH_Open_Hat", toms = "06_TOM_Toms",
                   shakers = "09_Shakers", handDrums = "10_Hand_Drums", effects = "11_FX_SFX";
    // The inner lambda copies the parameters and the seed, because it is called long after this
    // helper's arguments are gone. Capturing them by reference would leave it reading dead memory.
    // The other helpers do the same.
    auto kickSound = [&](const char* name, Kick k, uint32_t seed) {
        return make(kicks, name, [k, seed](double rate) { return kick(k, rate, seed); });
    };
    auto snareSound = [&](const char* name, Snare s, uint32_t seed) {
        return make(snares, name, [s, seed](double rate) { return snare(s, rate, seed); });
    };
    auto clapSound = [&](const char* name, Clap c, uint32_t seed) {
        return make(claps, name, [c, seed](double rate) { return clap(c, rate, seed); });
    };
    // Takes the folder as an argument because closed and open hats are the same synthesis and
    // differ in their parameters, above all the decay.
    auto metalSound = [&](const char* folder, const char* name, Metal m, uint32_t seed) {
        return make(folder, name, [m, seed](double rate) { return metal(m, rate, seed); });
    };
    auto tomSound = [&](const char* name, Tom d, uint32_t seed) {
        return make(toms, name, [d, seed](double rate) { return tom(d, rate, seed); });
    };
    auto shakerSound = [&](const char* name, Shaker s, uint32_t seed) {
        return make(shakers, name, [s, seed](double rate) { return shaker(s, rate, seed); });
    };
    auto handSound = [&](const char* name, Hand h, uint32_t seed) {
        return make(handDrums, name, [h, seed](double rate) { return hand(h, rate, seed); });
    };

    // The inner braces fill each struct in the order of its fields, so reordering or inserting a
    // field changes the sounds without a compile error. The first kick reads: from 120 to 42 Hz,
    // sweep 0.06 s, decay 0.9 s, click 0.10, drive 1.5, length 1.4 s, then seed 11.
    return {
        kickSound("Sub Pulse Kick", {120, 42, 0.06, 0.9, 0.10, 1.5, 1.4}, 11),
        kickSound("808X Kick", {160, 48, 0.04, 1.2, 0.15, 1.2, 1.6}, 12),
        kickSound("909X Kick", {240, 55, 0.025, 0.35, 0.45, 2.5, 0.7}, 13),
        kickSound("Timberland Nest Kick", {110, 58, 0.03, 0.28, 0.35, 1.3, 0.6}, 14),
        kickSound("Loam Chamber Kick", {95, 50, 0.05, 0.45, 0.25, 1.8, 0.8}, 15),
        kickSound("Funk 1 Kick", {180, 62, 0.02, 0.22, 0.55, 2.0, 0.5}, 16),
        kickSound("Abyssal Kick", {90, 36, 0.12, 1.6, 0.05, 1.1, 2.0}, 17),
        kickSound("Anvil Kick", {300, 70, 0.015, 0.18, 0.9, 4.0, 0.45}, 18),
        kickSound("Agate Kick", {200, 52, 0.035, 0.5, 0.3, 3.0, 0.8}, 19),

        snareSound("Computer Snare", {240, 0.08, 0.12, 4500, 0.9, 0.4}, 21),
        snareSound("Loam Soil Snare", {190, 0.12, 0.22, 3000, 0.7, 0.6}, 22),
        snareSound("Bluff Snare", {160, 0.2, 0.3, 1800, 1.0, 0.8}, 23),

        clapSound("808X Clap", {4, 0.011, 0.12, 1100, 0.5}, 31),
        clapSound("Sandstone Clap", {3, 0.014, 0.2, 1500, 0.6}, 32),
        clapSound("Basalt Clap", {5, 0.008, 0.35, 800, 0.8}, 33),
        clapSound("Electro Velvet Snap", {1, 0.0, 0.04, 3200, 0.25}, 34),
        clapSound("Boreal Equinox Snap", {2, 0.006, 0.05, 2500, 0.3}, 35),
        clapSound("Arctic Mountain Snap", {1, 0.0, 0.07, 4200, 0.3}, 36),

        metalSound(hats, "80sElectro Hat", {400, 0.045, 7000, 0.3, 0.1}, 41),
        metalSound(hats, "Granite Cove Hat", {340, 0.07, 6000, 0.35, 0.4}, 42),
        metalSound(hats, "Amethyst Hat", {470, 0.03, 8000, 0.25, 0.2}, 43),
        metalSound(openHats, "Dubstep Open Hat", {400, 0.35, 6500, 1.0, 0.15}, 44),
        metalSound(openHats, "StudioSession Open Hat", {330, 0.5, 5500, 1.3, 0.4}, 45),
        metalSound(openHats, "Strand Open Hat", {520, 0.25, 7500, 0.9, 0.2}, 46),

        tomSound("80sElectro Tom Low", {90, 0.6, 0.4, 0.2, 0.9}, 51),
        tomSound("Disco Tom Mid", {140, 0.8, 0.3, 0.2, 0.7}, 52),
        tomSound("Computer Tom High", {210, 0.9, 0.22, 0.2, 0.6}, 53),
        tomSound("Peak Ghyll Tom Low", {82, 0.25, 0.5, 0.35, 1.0}, 54),
        tomSound("Petal Haven Tom Mid", {118, 0.25, 0.4, 0.35, 0.9}, 55),
        tomSound("Ivory Brook Tom High", {165, 0.25, 0.32, 0.35, 0.8}, 56),
        tomSound("Badland Tom Low", {70, 1.5, 0.6, 0.1, 1.1}, 57),
        tomSound("Malachite Tom Mid", {128, 1.2, 0.35, 0.5, 0.8}, 58),
        tomSound("Marsh Tom High", {190, 0.4, 0.5, 0.1, 0.9}, 59),

        shakerSound("Broken Beat Tamb", {6500, 0.004, 0.09, 0.6, 0.4}, 61),
        shakerSound("Astral Nest Tamb", {5500, 0.008, 0.15, 0.8, 0.5}, 62),
        shakerSound("Quasar Rampart Tamb", {7500, 0.002, 0.06, 0.5, 0.3}, 63),
        shakerSound("Mist Cloud Shaker", {6000, 0.02, 0.05, 0.0, 0.25}, 64),
        shakerSound("Alpine Element Shaker", {4800, 0.03, 0.08, 0.0, 0.3}, 65),
        shakerSound("Lunar Cinder Shaker", {8000, 0.012, 0.04, 0.0, 0.2}, 66),

        handSound("Glitch Crunch Rim", {1700, 0.0, 0.01, 0.025, 0.8, 3500, 0.2}, 71),
        handSound("Udu Dub", {150, -0.5, 0.12, 0.45, 0.1, 800, 0.8}, 72),
        handSound("Rimshot RnB", {1200, 0.1, 0.005, 0.04, 0.6, 2500, 0.25}, 73),
        handSound("Tabla Ravine", {380, 0.25, 0.08, 0.35, 0.2, 2000, 0.6}, 74),
        handSound("Bongo Slap", {420, 0.15, 0.02, 0.12, 0.5, 3000, 0.35}, 75),
        handSound("Djembe Tone", {220, 0.3, 0.03, 0.25, 0.4, 1500, 0.5}, 76),

        make(effects, "Bounce Zap", [](double rate) { return bounce(rate); }),
        make(effects, "Drip Rune", [](double rate) { return drip(rate); }),
        make(effects, "Blum Swell", [](double rate) { return swell(rate, 81); }),
    };
}
} // namespace quelto::sounds
