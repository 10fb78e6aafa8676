/*
 * Pins the JSON text form of a SendInput: the exact text written, equality after reading it back,
 * and what the reader accepts or refuses. Recorded sends keep this text as their payload, so a
 * change of format also touches rows already stored.
 */
#include "mail/send_input.h"

#include <gtest/gtest.h>

using mail::send_input_from_text;
using mail::send_input_to_text;

TEST(SendInput, WritesAllKeysInOrder) {
  // Unset optional fields are written as null and empty lists as [], but an unset message_id is
  // left out altogether.
  SendInput in;
  in.to = "ona@example.lt";
  EXPECT_EQ(send_input_to_text(in),
            R"({"to":"ona@example.lt","cc":"","subject":"","body":"","thread_id":null,)"
            R"("reply_to_message_id":null,"attachments":[],"forward_from":null,"draft_id":null,)"
            R"("signature_html":null,"inline_images":[]})");
}

TEST(SendInput, RoundTripsEveryField) {
  // The empty signature must come back as set, not null, and only the first image has a width.
  SendInput in{"a@x.lt", "b@x.lt", "Tema ąč", "Kūnas [img1]", "t1", "i:inbox:1:2", {"/tmp/a.pdf"}, "i:sent:3:4",
               "r5", "", {{"[img1]", "a.png", "data:image/png;base64,AA==", 320}, {"[img2]", "b.png", "data:,", {}}}};
  auto back = send_input_from_text(send_input_to_text(in));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, in);
  // Set only now, so the first round trip covers its absence; when present it is written last.
  in.message_id = "<1800000000000.3f2a@x.lt>";
  EXPECT_TRUE(send_input_to_text(in).ends_with(R"(,"message_id":"<1800000000000.3f2a@x.lt>"})"));
  back = send_input_from_text(send_input_to_text(in));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, in);
}

TEST(SendInput, ReadingRules) {
  // Keys may come in any order, unknown ones are skipped, and missing optional ones read as unset
  // or empty.
  auto old = send_input_from_text(R"({"body":"b","subject":"s","cc":"","to":"x","thread_id":null,"extra":5})");
  ASSERT_TRUE(old.ok()) << old.error();
  EXPECT_FALSE(old->draft_id);
  EXPECT_FALSE(old->signature_html);
  EXPECT_TRUE(old->inline_images.empty());
  EXPECT_TRUE(old->attachments.empty());

  // A blank recipient is kept untrimmed here; the send_email command is what refuses it.
  auto empty_sig = send_input_from_text(R"({"to":" ","cc":"","subject":"","body":"","signature_html":"","attachments":[]})");
  ASSERT_TRUE(empty_sig.ok());
  EXPECT_EQ(empty_sig->signature_html, std::optional<std::string>(""));
  EXPECT_EQ(empty_sig->to, " ");

  // A missing attachments key is fine but null is not, whereas thread_id may be null but not a
  // number. In these raw literals \r\n is a JSON escape, so the line break appears only once the
  // text is parsed.
  const char* refused[] = {
      R"({"cc":"","subject":"","body":""})",
      R"({"to":null,"cc":"","subject":"","body":""})",
      R"({"to":"x","cc":"","subject":"","body":"","attachments":null})",
      R"({"to":"x","cc":"","subject":"","body":"","thread_id":5})",
      R"({"to":"x","cc":"","subject":"","body":"","inline_images":[{"token":"t","name":"n"}]})",
      R"({"to":"x","cc":"","subject":"","body":"","inline_images":[{"token":"t","name":"n","data_url":"d","width":-1}]})",
      // a Message-ID goes into a header line as it is: nothing but the id
      R"({"to":"x","cc":"","subject":"","body":"","message_id":"<a@x.lt>\r\nBcc: z@x.lt"})",
      R"({"to":"x","cc":"","subject":"","body":"","message_id":"a@x.lt"})",
      R"({"to":"x","cc":"","subject":"","body":"","message_id":"<a x@x.lt>"})",
      R"({"to":"x","cc":"","subject":"","body":"","message_id":"<ax.lt>"})",
      R"({"to":"x","cc":"","subject":"","body":"","message_id":5})",
      R"(["to"])",
      R"(not json)",
  };
  for (const char* t : refused) EXPECT_FALSE(send_input_from_text(t).ok()) << t;
  // camelCase is not an alias: the key is just unknown
  auto camel = send_input_from_text(R"({"to":"x","cc":"","subject":"","body":"","threadId":"t"})");
  ASSERT_TRUE(camel.ok());
  EXPECT_FALSE(camel->thread_id);
  // The error has to name the missing key.
  auto missing = send_input_from_text(R"({"cc":"","subject":"","body":""})");
  EXPECT_NE(missing.error().find("to"), std::string::npos);
}
