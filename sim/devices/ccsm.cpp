// The simulated system management node /dev/vdnhealth/ccsm: the fan
// configuration block, the status word, the flag of request 54 and the EISA
// and PCI bus utilisation blocks and the power supplies' words. Every other
// request answers ENOTTY.
//
// Profile, section "csm" (overlaid by the run's state, see health_node.h):
//   config_block "hex"    CSM_GET_CONFIG: up to 16 bytes, the rest 0
//   fans {required, present, cpu}   masks laid over bytes 3, 4 and 5
//   status N              CSM_GET_CSM_STATUS (absent: 0)
//   fan_failures N        CSM_GET_FAN_FAULTS: the fan failure bitmap (absent: 0)
//   temperature "ok" | "degraded" | "failed" | N
//                         CSM_GET_TEMP_STATUS: 0, a non-zero word without
//                         bit 7, bit 7 (absent: ok)
//   flag_54 N             CSM_GET_FLAG_54; absent: the request fails (ENOTTY,
//                         as a driver that does not offer it)
//   eisa {...}            CSM_GET_EISA_UTIL (absent: the request fails,
//                         ENOTTY): percent P (0..100) gives arrays and
//                         factors for which the agent computes P; or the
//                         raw fields f1, f2, a, b (a number for every slot
//                         or a list from slot 0, the rest 0); samples N
//                         overrides the count (60), zero_a 1 clears array A
//   pci {...}             CSM_GET_PCI_UTIL: interval (60), time_factor
//                         (1000), samples (60), newest (0), buses [{percent
//                         P} or {samples [...]}]; size N overrides the
//                         block's size (0: no PCI utilisation); absent: size 0
//   ftps {status, condition}   CSM_GET_POWER_STATUS: the two int32 words (0
//                         for one not given)
// Faults: ccsm.fail.<request> N, ccsm.dead 1; ccsm.pci_header {interval,
// time_factor, buses, samples, newest} overrides those header words of the
// PCI block (the block keeps its size).
#include <sys/ccsm.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "health_node.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

class CcsmDevice final : public HealthNode {
public:
    CcsmDevice() : HealthNode("ccsm") {}

private:
    int serve(Request &req) override {
        if (req.number == CSM_GET_POWER_STATUS)
            return power_status(req);
        if (req.number != CSM_GET_CONFIG && req.number != CSM_GET_CSM_STATUS && req.number != CSM_GET_FLAG_54 &&
            req.number != CSM_GET_EISA_UTIL && req.number != CSM_GET_PCI_UTIL && req.number != CSM_GET_FAN_FAULTS &&
            req.number != CSM_GET_TEMP_STATUS)
            return refuse(ENOTTY);
        if (!req.arg)
            return refuse(EFAULT);
        const json csm = req.hardware("csm");
        if (req.number == CSM_GET_FAN_FAULTS || req.number == CSM_GET_TEMP_STATUS) {
            const uint32_t value =
                req.number == CSM_GET_FAN_FAULTS ? word(csm, "fan_failures", 0) : temperature_word(csm);
            std::memcpy(req.arg, &value, sizeof value);
            return 0;
        }
        if (req.number == CSM_GET_EISA_UTIL)
            return eisa_block(req, csm);
        if (req.number == CSM_GET_PCI_UTIL)
            return pci_block(req, csm);
        if (req.number == CSM_GET_CONFIG) {
            config_block block = configuration(req, csm);
            std::memcpy(req.arg, &block, sizeof block);
            return 0;
        }
        const json *word = json_member(csm, req.number == CSM_GET_CSM_STATUS ? "status" : "flag_54");
        if (!word && req.number == CSM_GET_FLAG_54)
            return refuse(ENOTTY);
        uint32_t value = word ? static_cast<uint32_t>(json_number(*word, 0)) : 0;
        std::memcpy(req.arg, &value, sizeof value);
        return 0;
    }

    static uint32_t temperature_word(const json &csm) {
        const json *t = json_member(csm, "temperature");
        if (!t)
            return 0;
        if (t->is_string()) {
            const std::string v = t->get<std::string>();
            if (v == "ok")
                return 0;
            if (v == "degraded")
                return 0x01;
            if (v == "failed")
                return 0x80;
        }
        return static_cast<uint32_t>(json_number(*t, 0));
    }

    // The power supplies' two words, status then condition, from csm.ftps
    // {status, condition}; 0 for a word not given.
    static int power_status(const Request &req) {
        if (!req.arg)
            return refuse(EFAULT);
        const json csm = req.hardware("csm");
        const json *ftps = json_member(csm, "ftps");
        const json none = json::object();
        const uint32_t words[2] = {word(ftps ? *ftps : none, "status", 0), word(ftps ? *ftps : none, "condition", 0)};
        std::memcpy(req.arg, words, sizeof words);
        return 0;
    }

    static double real(const json *v, double fallback) {
        if (!v)
            return fallback;
        if (v->is_number())
            return std::isfinite(v->get<double>()) ? v->get<double>() : fallback;
        return static_cast<double>(json_number(*v, static_cast<int64_t>(fallback)));
    }
    static uint32_t word(const json &section, const char *key, uint32_t fallback) {
        const json *v = json_member(section, key);
        return v ? static_cast<uint32_t>(json_number(*v, fallback)) : fallback;
    }
    // A sample array: a number for every slot, or a list from slot 0.
    static void samples_of(const json *v, uint32_t (&slots)[EISA_UTIL_SAMPLES]) {
        if (!v)
            return;
        if (v->is_array()) {
            for (size_t i = 0; i < v->size() && i < EISA_UTIL_SAMPLES; ++i)
                slots[i] = static_cast<uint32_t>(json_number((*v)[i], 0));
            return;
        }
        std::fill(std::begin(slots), std::end(slots), static_cast<uint32_t>(json_number(*v, 0)));
    }

    // Percent P: every slot of A 100 (SA 6000), F1 1e9 and F2 1, so that X
    // is SB, and SB = 6000 (100 - P) / 100 spread over B.
    static int eisa_block(const Request &req, const json &csm) {
        const json *eisa = json_member(csm, "eisa");
        if (!eisa)
            return refuse(ENOTTY);
        eisa_util_block block{};
        block.samples = EISA_UTIL_SAMPLES;
        if (const json *percent = json_member(*eisa, "percent")) {
            const double p = std::clamp(real(percent, 0), 0.0, 100.0);
            block.factor_1 = 1000000000;
            block.factor_2 = 1;
            std::fill(std::begin(block.sample_a), std::end(block.sample_a), 100u);
            auto sb = static_cast<uint32_t>(std::llround(6000.0 * (100.0 - p) / 100.0));
            for (uint32_t &slot : block.sample_b) {
                slot = std::min<uint32_t>(sb, 100);
                sb -= slot;
            }
        }
        block.factor_1 = word(*eisa, "f1", block.factor_1);
        block.factor_2 = word(*eisa, "f2", block.factor_2);
        samples_of(json_member(*eisa, "a"), block.sample_a);
        samples_of(json_member(*eisa, "b"), block.sample_b);
        block.samples = word(*eisa, "samples", block.samples);
        if (word(*eisa, "zero_a", 0) != 0)
            std::fill(std::begin(block.sample_a), std::end(block.sample_a), 0u);
        std::memcpy(req.arg, &block, sizeof block);
        return 0;
    }

    // The PCI block as the profile describes it; a bus's percent P becomes
    // samples of interval (1 - P/100) / scale, one less so that the agent's
    // truncation lands on P and not just below it.
    static std::vector<uint8_t> pci_contents(const Request &req, const json &pci) {
        pci_util_header header{};
        header.interval = word(pci, "interval", 60);
        header.time_factor = word(pci, "time_factor", 1000);
        header.samples = std::min<uint32_t>(word(pci, "samples", 60), 1024);
        header.newest = word(pci, "newest", 0);
        const json *buses = json_member(pci, "buses");
        const size_t count = buses && buses->is_array() ? std::min<size_t>(buses->size(), 64) : 0;
        header.buses = static_cast<uint32_t>(count);
        std::vector<uint32_t> samples(count * header.samples, 0);
        const double scale = header.time_factor * 1e-9;
        for (size_t b = 0; b < count; ++b) {
            const json &bus = (*buses)[b];
            uint32_t *row = samples.data() + b * header.samples;
            if (const json *raw = json_member(bus, "samples"); raw && raw->is_array()) {
                for (size_t i = 0; i < raw->size() && i < header.samples; ++i)
                    row[i] = static_cast<uint32_t>(json_number((*raw)[i], 0));
                continue;
            }
            const double p = std::clamp(real(json_member(bus, "percent"), 0), 0.0, 100.0);
            const double busy = scale > 0 ? header.interval * (1.0 - p / 100.0) / scale : 0;
            const double value = std::clamp(std::round(busy) - 1, 0.0, 4294967295.0);
            std::fill(row, row + header.samples, static_cast<uint32_t>(value));
        }
        const json faults = json_member(req.state(), "ccsm") ? req.state()["ccsm"] : json();
        if (const json *over = json_member(faults, "pci_header")) {
            req.log("pci_header fault");
            header.interval = word(*over, "interval", header.interval);
            header.time_factor = word(*over, "time_factor", header.time_factor);
            header.buses = word(*over, "buses", header.buses);
            header.samples = word(*over, "samples", header.samples);
            header.newest = word(*over, "newest", header.newest);
        }
        std::vector<uint8_t> block(sizeof header + samples.size() * 4);
        std::memcpy(block.data(), &header, sizeof header);
        if (!samples.empty())
            std::memcpy(block.data() + sizeof header, samples.data(), samples.size() * 4);
        if (const json *size = json_member(pci, "size"))
            block.resize(std::min<size_t>(static_cast<size_t>(std::max<int64_t>(json_number(*size, 0), 0)), 1u << 20));
        return block;
    }

    // Word 0 of the caller's area: 0 asks for the size, else the area's
    // length, of which at most that many bytes are filled.
    static int pci_block(const Request &req, const json &csm) {
        const json *pci = json_member(csm, "pci");
        const std::vector<uint8_t> block = pci ? pci_contents(req, *pci) : std::vector<uint8_t>();
        uint32_t length = 0;
        std::memcpy(&length, req.arg, sizeof length);
        const auto size = static_cast<uint32_t>(block.size());
        if (length == 0) {
            req.log("52 size " + std::to_string(size));
            std::memcpy(req.arg, &size, sizeof size);
            return 0;
        }
        const uint32_t filled = std::min(length, size);
        req.log("52 fill " + std::to_string(filled));
        std::memcpy(req.arg, block.data(), filled);
        if (length >= sizeof filled)
            std::memcpy(req.arg, &filled, sizeof filled);
        return 0;
    }

    static config_block configuration(const Request &req, const json &csm) {
        uint8_t bytes[sizeof(config_block)] = {};
        if (const json *hex = json_member(csm, "config_block")) {
            std::string raw;
            if (hex->is_string() && sim_decode_hex(hex->get<std::string>(), raw, sizeof bytes))
                std::memcpy(bytes, raw.data(), raw.size());
            else
                req.log("csm.config_block is not hex text of at most 16 bytes; left out");
        }
        if (const json *fans = json_member(csm, "fans")) {
            const struct {
                const char *key;
                size_t at;
            } masks[] = {{"required", offsetof(config_block, fans_required)},
                         {"present", offsetof(config_block, fans_present)},
                         {"cpu", offsetof(config_block, fans_cpu)}};
            for (const auto &m : masks)
                if (const json *v = json_member(*fans, m.key))
                    bytes[m.at] = static_cast<uint8_t>(json_number(*v, 0));
        }
        config_block block;
        std::memcpy(&block, bytes, sizeof block);
        return block;
    }
};

}  // namespace

void register_ccsm_device() { register_health_node<CcsmDevice>("ccsm"); }

}  // namespace vsx::sim
