/*
 * Checks the cryptography from the bottom up: hashes, key derivation, key agreement and the cipher
 * against published vectors, then the session keys and sealed payloads built on them. Fixed keys
 * and a predictable random source make the sealed vector repeatable, while other sealing tests
 * draw from the system source. Failure shows as an empty result, so tests that expect success
 * assert the value is there before they read its bytes. The tests share only constants and the
 * small helpers at the top, and can run in any order.
 */
#include "wyr/remote/crypto.hpp"

#include <gtest/gtest.h>

#include <set>

#include "wyr/remote/protocol_constants.hpp"

namespace wyr::remote {
namespace {

// Reads two digits at a time, so "0aff" gives 0A FF. A last odd digit is dropped, and std::stoi
// throws on a pair that does not start as a number.
Bytes hex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

std::array<std::uint8_t, 32> key32(std::string_view text) {
    // The text must have at most 64 digits, since the copy below writes as many bytes as it is
    // given. A shorter text leaves zeros at the end.
    const Bytes bytes = hex(text);
    std::array<std::uint8_t, 32> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

Bytes text_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Always the same bytes, for vectors that pin a nonce.
RandomSource counting_random() {
    return [](std::span<std::uint8_t> out) {
        // Counting restarts at 0 on each call, so a 12-byte nonce comes out as 00 to 0b.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i);
        return true;
    };
}

// The two key pairs from the Diffie-Hellman example in RFC 7748. Later tests reuse them as fixed
// keys, with Alice as the decoder and Bob as the phone.
constexpr std::string_view kAliceSecret = "7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb";
constexpr std::string_view kAlicePublic = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
constexpr std::string_view kBobSecret = "5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6";
constexpr std::string_view kBobPublic = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";

TEST(Sha256, Fips180Vectors) {
    EXPECT_EQ(to_hex(sha256(text_bytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This message is 56 bytes long. With the padding byte and the 8-byte length it needs 65, one
    // more than a block, so the padding has to run into a second block.
    EXPECT_EQ(to_hex(sha256(text_bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(HmacSha256, Rfc4231Vectors) {
    struct Case {
        Bytes key;
        Bytes data;
        std::string_view mac;  // case 5 is truncated to 128 bits
    };
    // The 131-byte keys are longer than the 64-byte SHA-256 block, so HMAC hashes them first; the
    // shorter ones are padded with zeros.
    const Case cases[] = {
        {Bytes(20, 0x0b), text_bytes("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {text_bytes("Jefe"), text_bytes("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Bytes(20, 0xaa), Bytes(50, 0xdd), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {Bytes(20, 0x0c), text_bytes("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
        {Bytes(131, 0xaa), text_bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {Bytes(131, 0xaa),
         text_bytes("This is a test using a larger than block-size key and a larger than block-size data. The key "
                    "needs to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    // The full 64-digit result is cut to the length of the expected text, which shortens only the
    // truncated case, to 32 digits.
    for (const Case& c : cases) EXPECT_EQ(to_hex(hmac_sha256(c.key, c.data)).substr(0, c.mac.size()), c.mac);
}

TEST(Hkdf, Rfc5869Sha256Cases) {
    struct Case {
        Bytes ikm, salt, info;
        std::string_view prk, okm;
    };
    Bytes ikm2, salt2, info2;
    // The upper bounds are exclusive, so the three inputs are 80 bytes each: 00 to 4f, 60 to af
    // and b0 to ff.
    for (int i = 0; i < 0x50; ++i) ikm2.push_back(static_cast<std::uint8_t>(i));
    for (int i = 0x60; i < 0xb0; ++i) salt2.push_back(static_cast<std::uint8_t>(i));
    for (int i = 0xb0; i < 0x100; ++i) info2.push_back(static_cast<std::uint8_t>(i));
    const Case cases[] = {
        {Bytes(22, 0x0b), hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"),
         "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {ikm2, salt2, info2, "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f09b8"
         "367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {Bytes(22, 0x0b), {}, {}, "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const Case& c : cases) {
        const Digest prk = hkdf_extract(c.salt, c.ikm);
        EXPECT_EQ(to_hex(prk), c.prk);
        // Two hex digits make a byte, so the expected text sets the output length: 84 digits ask
        // for 42 bytes. That is more than one 32-byte HMAC block, so the chaining of blocks is
        // covered as well.
        EXPECT_EQ(to_hex(hkdf_expand(prk, c.info, c.okm.size() / 2)), c.okm);
    }
}

TEST(X25519, Rfc7748Vectors) {
    // Each row is scalar, u-coordinate and result. The second u ends in 93, whose top bit X25519
    // must ignore. The last two rows are the two sides of one agreement and must reach the same
    // secret.
    const std::array<std::string_view, 3> cases[] = {
        {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
         "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
         "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
        {kAliceSecret, kBobPublic, "4a5a2c0d4eaf78d3bb62920725a17ba97daac1fa1ee86fda5540968d09d91c47"},
        {kBobSecret, kAlicePublic, "4a5a2c0d4eaf78d3bb62920725a17ba97daac1fa1ee86fda5540968d09d91c47"},
    };
    for (const auto& [scalar, u, out] : cases) {
        const auto shared = x25519(key32(scalar), key32(u));
        ASSERT_TRUE(shared);
        EXPECT_EQ(to_hex(shared->bytes), out);
    }
    EXPECT_EQ(to_hex(x25519_public(key32(kAliceSecret))), kAlicePublic);
    EXPECT_EQ(to_hex(x25519_public(key32(kBobSecret))), kBobPublic);
}

TEST(X25519, Rfc7748IteratedThousandTimes) {
    // Both start as the byte 9 followed by 31 zeros, which is the X25519 base point.
    std::array<std::uint8_t, 32> k{9}, u{9};
    for (int i = 1; i <= 1000; ++i) {
        const auto next = x25519(k, u);
        ASSERT_TRUE(next);
        // The old scalar becomes the next point before the result replaces it; swapping these two
        // lines would feed the result in as both.
        u = k;
        k = next->bytes;
        // Checking the first round on its own tells a wrong multiplication from an error that
        // builds up over later rounds.
        if (i == 1) {
            EXPECT_EQ(to_hex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(to_hex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(X25519, SmallOrderPointsAgreeOnNothing) {
    // 0, 1 and a point of order 8, each with and without the top bit that is masked off.
    for (const std::string_view point : {"0000000000000000000000000000000000000000000000000000000000000000",
                                         "0100000000000000000000000000000000000000000000000000000000000000",
                                         "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
                                         "0000000000000000000000000000000000000000000000000000000000000080"}) {
        // Such points give an all-zero shared secret whatever the scalar, so the other side would
        // add nothing to the keys. The agreement and the key derivation above it must both refuse
        // them.
        EXPECT_FALSE(x25519(key32(kAliceSecret), key32(point))) << point;
        EXPECT_FALSE(derive_direction_keys(key32(kAliceSecret), key32(point), key32(kAlicePublic), key32(point),
                                           text_bytes("salt")))
            << point;
    }
}

TEST(ChaChaPoly, Rfc8439Section282) {
    const auto key = key32("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    const Bytes nonce = hex("070000004041424344454647");
    const Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
    const Bytes plain = text_bytes(
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would "
        "be it.");
    const std::string sealed =
        "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e060b29"
        "05d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b"
        "6116"
        "1ae10b594f09e26a7e902ecbd0600691";
    // The sealed form is the ciphertext with the 16-byte tag behind it: 114 bytes of text give 130
    // bytes.
    EXPECT_EQ(to_hex(aead_seal(key, nonce, aad, plain)), sealed);
    EXPECT_EQ(aead_open(key, nonce, aad, hex(sealed)), plain);
}

TEST(ChaChaPoly, Rfc8439AppendixA5Decryption) {
    const auto key = key32("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0");
    const std::string ciphertext =
        "64a0861575861af460f062c79be643bd5e805cfd345cf389f108670ac76c8cb24c6cfc18755d43eea09ee94e382d26b0bdb7b73c321b0100"
        "d4f03b7f355894cf332f830e710b97ce98c8a84abd0b948114ad176e008d33bd60f982b1ff37c8559797a06ef4f0ef61c186324e2b350638"
        "3606907b6a7c02b0f9f6157b53c867e4b9166c767b804d46a59b5216cde7a4e99040c5a40433225ee282a1b0a06c523eaf4534d7f83fa115"
        "5b0047718cbc546a0d072b04b3564eea1b422273f548271a0bb2316053fa76991955ebd63159434ecebb4e466dae5a1073a6727627097a10"
        "49e617d91d361094fa68f0ff77987130305beaba2eda04df997b714d6c6f2c29a6ad5cb4022b02709b";
    // The vector lists the tag separately, so it is appended to the ciphertext, where aead_open
    // expects it.
    const auto plain = aead_open(key, hex("000000000102030405060708"), hex("f33388860000000000004e91"),
                                 hex(ciphertext + "eead9d67890cbb22392336fea1851f38"));
    ASSERT_TRUE(plain);
    const std::string text(plain->begin(), plain->end());
    EXPECT_TRUE(text.starts_with("Internet-Drafts are draft documents valid for a maximum of six months"));
    EXPECT_TRUE(text.ends_with("/\xE2\x80\x9Cwork in progress./\xE2\x80\x9D"));
}

// The salt and both labels held fixed: the phone app derives and seals the same way.
TEST(SessionKeys, SealedVectorFreezesSaltAndLabels) {
    Identity decoder{SecretKey(key32(kAliceSecret)), key32(kAlicePublic)};
    const Bytes bob = hex(kBobPublic);
    // The record holds the phone's public key as Base64, and the shared keys come from it and the
    // decoder's identity. Changing the salt or a label would change the bytes below, and phones
    // that use the old ones could no longer open messages.
    const auto phone = phone_keys_from_record(decoder, {"ph-1", base64_encode(bob), "Bob"});
    ASSERT_TRUE(phone);
    EXPECT_EQ(to_hex(phone->key_d2p.bytes), "418e79c59f7c8989721d55ce81503187a33dcd634438912978d4011a33655030");
    EXPECT_EQ(to_hex(phone->key_p2d.bytes), "9b31919b5ef3a3e3d3e7684742b6d44ff03671f765f03b2fad090c96104ba489");
    EXPECT_EQ(to_hex(phone->key_id), "f35e5616");
    // The byte 01 followed by the four bytes of the key id checked above.
    const Bytes header{0x01, 0xf3, 0x5e, 0x56, 0x16};
    const auto sealed = seal_payload(phone->key_d2p.bytes, kDecoderToPhone, 5, header, "dev-1",
                                     text_bytes(R"({"type":"status"})"), counting_random());
    ASSERT_TRUE(sealed);
    EXPECT_EQ(to_hex(sealed->nonce), "000102030405060708090a0b");
    // The 17 bytes of JSON and the 16-byte tag make 33 bytes, or 66 digits. The nonce is returned
    // separately and is not part of the output.
    EXPECT_EQ(to_hex(sealed->output), "671e8d164af97fb1f4e77f84c0bd9f0bc72e9d5b1950e8f286cb115045511ffe23");
    // The phone's side of the agreement reaches the same keys.
    const auto from_phone = derive_direction_keys(key32(kBobSecret), key32(kAlicePublic), key32(kAlicePublic),
                                                  key32(kBobPublic), text_bytes(kProtocolSalt));
    // Each side passes its own secret and the other's public key first. The third and fourth
    // arguments stay decoder then phone on both sides; otherwise the two could not derive equal
    // keys.
    ASSERT_TRUE(from_phone);
    EXPECT_EQ(from_phone->key_d2p.bytes, phone->key_d2p.bytes);
}

TEST(SessionKeys, RecordsWithUnusableKeysGiveNone) {
    Identity decoder{SecretKey(key32(kAliceSecret)), key32(kAlicePublic)};
    // One byte too short, one too long, and text that is no Base64. The last key has the right
    // length, so it is the key agreement that has to refuse it.
    for (const std::string& key : {base64_encode(Bytes(31, 7)), base64_encode(Bytes(33, 7)), std::string("not base64"),
                                   base64_encode(Bytes(32, 0))}) {
        EXPECT_FALSE(phone_keys_from_record(decoder, {"ph", key, ""})) << key;
    }
}

TEST(Sealing, EveryBoundPartOpensNothingWhenChanged) {
    const auto key = key32(kAliceSecret);
    const Bytes header{0x01, 1, 2, 3, 4};
    const Bytes plain = text_bytes("arm");
    const auto sealed = seal_payload(key, kPhoneToDecoder, 9, header, "dev-1", plain, system_random);
    ASSERT_TRUE(sealed);
    // The unchanged message must open first; otherwise the refusals below would prove nothing
    // about the part that was changed.
    ASSERT_EQ(open_payload(key, kPhoneToDecoder, 9, header, "dev-1", sealed->nonce, sealed->output), plain);
    // Takes the bytes by value, so the sealed original stays intact for the other rows.
    auto flipped = [](Bytes bytes, std::size_t at) {
        bytes[at] ^= 0x01;
        return bytes;
    };
    // The tag ends the output, so the last byte belongs to it and byte 0 to the ciphertext. "arm"
    // gives 3 + 16 = 19 bytes, which puts this index at 18.
    const std::size_t tag_at = sealed->output.size() - 1;
    struct Case {
        const char* part;
        std::uint8_t direction;
        std::uint64_t seq;
        Bytes header;
        std::string device_id;
        Bytes nonce;
        Bytes output;
    };
    // Apart from the last row, each one differs from the sealed message in a single part.
    // Direction, sequence number, header and device id are not in the output, so a change there
    // shows up only because the tag covers them. The rows with a wrong length must be refused too,
    // not read past their end.
    const Case cases[] = {
        {"direction", kDecoderToPhone, 9, header, "dev-1", sealed->nonce, sealed->output},
        {"seq", kPhoneToDecoder, 10, header, "dev-1", sealed->nonce, sealed->output},
        {"header", kPhoneToDecoder, 9, flipped(header, 3), "dev-1", sealed->nonce, sealed->output},
        {"device_id", kPhoneToDecoder, 9, header, "dev-2", sealed->nonce, sealed->output},
        {"nonce", kPhoneToDecoder, 9, header, "dev-1", flipped(sealed->nonce, 11), sealed->output},
        {"ciphertext", kPhoneToDecoder, 9, header, "dev-1", sealed->nonce, flipped(sealed->output, 0)},
        {"tag", kPhoneToDecoder, 9, header, "dev-1", sealed->nonce, flipped(sealed->output, tag_at)},
        {"11-byte nonce", kPhoneToDecoder, 9, header, "dev-1", Bytes(sealed->nonce.begin(), sealed->nonce.end() - 1),
         sealed->output},
        {"13-byte nonce", kPhoneToDecoder, 9, header, "dev-1", [&] {
             Bytes n = sealed->nonce;
             n.push_back(0);
             return n;
         }(), sealed->output},
        {"shorter than a tag", kPhoneToDecoder, 9, header, "dev-1", sealed->nonce, Bytes(15, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(open_payload(key, c.direction, c.seq, c.header, c.device_id, c.nonce, c.output)) << c.part;
    }
}

TEST(Sealing, ATagAloneOpensToEmpty) {
    const auto key = key32(kBobSecret);
    const auto sealed = seal_payload(key, kDecoderToPhone, 1, {}, "d", {}, system_random);
    ASSERT_TRUE(sealed);
    // Empty text still gets a tag, and nothing else is in the output. Opening it must return a
    // present but empty value, which the optional keeps apart from a refusal.
    ASSERT_EQ(sealed->output.size(), kTagBytes);
    const auto plain = open_payload(key, kDecoderToPhone, 1, {}, "d", sealed->nonce, sealed->output);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->empty());
}

TEST(Sealing, HundredThousandSealsRepeatNoNonce) {
    const auto key = key32(kBobSecret);
    std::set<Bytes> nonces;
    // Key, sequence number and text are the same each time, so only the nonce can differ.
    // Repeating a nonce under one key would break ChaCha20-Poly1305; with 96 random bits a chance
    // repeat in this many seals is negligible.
    for (int i = 0; i < 100000; ++i) nonces.insert(seal_payload(key, 1, 1, {}, "d", {}, system_random)->nonce);
    EXPECT_EQ(nonces.size(), 100000u);
}

TEST(Sealing, AFailingRandomSourceSealsNothing) {
    // It reports failure and leaves the buffer as it was. Going on regardless would seal under a
    // nonce that is not random, so both callers must return nothing.
    const RandomSource broken = [](std::span<std::uint8_t>) { return false; };
    EXPECT_FALSE(seal_payload(key32(kBobSecret), 1, 1, {}, "d", text_bytes("x"), broken));
    EXPECT_FALSE(random_hex(16, broken));
}

TEST(RandomHex, LowercaseTwoDigitsPerByte) {
    const RandomSource fixed = [](std::span<std::uint8_t> out) {
        // 0A and 00 show that a leading zero digit is kept, and FF that letters come out in lower
        // case.
        const std::uint8_t pattern[] = {0x0A, 0xFF, 0x00};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = pattern[i % 3];
        return true;
    };
    EXPECT_EQ(random_hex(3, fixed), "0aff00");
    // Asking for no bytes is a success with empty text, not a failure.
    EXPECT_EQ(random_hex(0, system_random), "");
    const auto text = random_hex(16, system_random);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 32u);
    EXPECT_EQ(text->find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(AssociatedData, DirectionSeqBigEndianHeaderDeviceId) {
    // The expected text splits into 02 for the direction, 0102030405060708 for the sequence number
    // with its high byte first, 01aa for the header and 6431 for "d1". Both sides must build these
    // bytes alike, or the tag will not match.
    EXPECT_EQ(to_hex(build_aad(2, 0x0102030405060708, Bytes{0x01, 0xaa}, "d1")), "02010203040506070801aa6431");
}

}  // namespace
}  // namespace wyr::remote
