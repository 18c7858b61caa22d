// The support desk against a local ticket service: a linked computer lists its tickets, opens one,
// replies and adds logs, and sends a new ticket whose screenshot fails once; Retry uploads the
// attachments to the same ticket. A computer without a link gets the sign-in page and saves a
// package instead.
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { removeHome, startProgram, temporaryHome, TEST_SETTINGS } from "./program";
import { openProgramPage, sharedProgramAndBrowser } from "./sharedProgram";
import { DECODER_ID, DECODER_SECRET, startTicketFake, type TicketFake } from "./ticketFake";

const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));
let fake: TicketFake;
const ONE_PIXEL_PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");

const shared = sharedProgramAndBrowser(async () => {
  fake = await startTicketFake();
  const home = temporaryHome(TEST_SETTINGS);
  const data = join(home, ".local/share/com.quorvane.wyrdecoder");
  mkdirSync(data, { recursive: true });
  // A linked decoder of an older file, its secret still in the clear: the program moves it to the keyring.
  writeFileSync(
    join(data, "wyr_app.json"),
    JSON.stringify({ device_id: DECODER_ID, keypair_secret: "", decoder_secret: DECODER_SECRET, paired: [], relay_url: `wss://127.0.0.1:${fake.port}/ws`, account_email: "op@example.org" }),
  );
  return { home, env: { SSL_CERT_FILE: fake.caFile } };
});
afterAll(() => fake?.close());

async function shoot(page: Page, name: string) {
  mkdirSync(resultsDir, { recursive: true });
  writeFileSync(join(resultsDir, name), await page.locator("main.view").screenshot());
}

async function openSupport(page: Page) {
  await page.locator(".rail .rail-item", { hasText: /^Help$/ }).click();
}

describe("the support desk", () => {
  it("lists the tickets, opens one, replies and adds logs", async () => {
    const page = await openProgramPage(shared.browser, shared.program, { width: 1200, height: 900 });
    await openSupport(page);
    const row = page.locator(".support-ticket-row", { hasText: "Rig stops answering on 20m" });
    await row.waitFor();
    expect(await row.locator(".support-badge").textContent()).toBe("Reviewed");
    await shoot(page, "support-list.png");

    await row.click();
    const ticket = page.getByTestId("support-ticket");
    await ticket.getByText("Attached: decoder-log.txt (log)").waitFor();
    expect(await ticket.locator(".support-note[data-maker=true]").textContent()).toMatch(/^WYR support · /);
    const reply = ticket.getByPlaceholder("Write a reply");
    expect(await ticket.getByRole("button", { name: "Reply" }).isDisabled()).toBe(true);
    await reply.fill("   ");
    expect(await ticket.getByRole("button", { name: "Reply" }).isDisabled()).toBe(true);
    await reply.fill("  An IC-7300 over rigctld.  ");
    await ticket.getByRole("button", { name: "Reply" }).click();
    await ticket.locator(".support-note", { hasText: "An IC-7300 over rigctld." }).waitFor();
    expect(fake.tickets[0].notes.at(-1)).toMatchObject({ author: "user", body: "An IC-7300 over rigctld." });
    expect(await reply.inputValue()).toBe("");

    await ticket.getByRole("button", { name: "Add logs to this ticket" }).click();
    await page.getByText("Logs added to the ticket.").waitFor();
    await ticket.getByText(/Attached: decoder-log\.txt \(log\), .+/).waitFor();
    expect(fake.tickets[0].files).toHaveLength(2);
    await shoot(page, "support-ticket.png");
    await page.close();
  });

  it("sends a ticket, shows the upload that failed, and Retry fills the same ticket", async () => {
    const page = await openProgramPage(shared.browser, shared.program, { width: 1200, height: 1250 });
    await openSupport(page);
    await page.getByRole("button", { name: "Create a ticket" }).click();
    const form = page.getByTestId("ticket-form");
    await form.locator(".support-shot img").waitFor();
    await form.getByLabel("Short title").fill("Waterfall freezes on 40m");
    await form.getByLabel("What happened? What did you expect?").fill("The waterfall stops after an hour of receiving.");
    await form.getByText("What we'll send").click();
    await expect.poll(() => form.locator(".support-preview").textContent()).toMatch(/^=== WYR Decoder 1\.3\.10 debug log/);
    await shoot(page, "support-form.png");

    fake.failNextUpload = "screenshot";
    const before = fake.tickets.length;
    await form.getByRole("button", { name: "Send ticket" }).click();
    const card = form.locator(".support-amber");
    await card.waitFor();
    const id = fake.tickets[0].id;
    expect(await card.locator("p").textContent()).toBe(`Ticket #${id} was sent, but screenshot (storage is busy) did not upload.`);
    expect(fake.tickets[0].files.map((f) => f.name)).toEqual(["decoder-log.txt", "crash-log.txt", "diagnostics.txt"]);
    await shoot(page, "support-failures.png");

    await card.getByRole("button", { name: "Retry" }).click();
    await page.getByTestId("support-ticket").waitFor();
    expect(fake.tickets.length).toBe(before + 1);
    expect(fake.tickets[0].files.map((f) => f.kind)).toContain("screenshot");
    await page.close();
  });

  it("without a link shows the sign-in page and saves a package", async () => {
    // The maker's site as the build would name it: the page's links follow it.
    const program = await startProgram({
      home: temporaryHome(TEST_SETTINGS),
      env: { WYR_SERVICE_ENDPOINTS: "maker_web=https://127.0.0.1:9,internet_check=https://127.0.0.1:9" },
    });
    try {
      const page = await openProgramPage(shared.browser, program, { width: 1200, height: 1400 });
      await openSupport(page);
      const signIn = page.getByTestId("support-signin");
      await signIn.getByText("Sign in or create a free account").waitFor();
      expect(await signIn.locator(".support-contact a").last().textContent()).toBe("https://127.0.0.1:9/support/");
      await shoot(page, "support-signin.png");
      const form = signIn.getByTestId("ticket-form");
      await form.locator(".support-shot img").waitFor();
      const picker = form.locator("input[type=file]");
      await picker.setInputFiles({ name: "anim.gif", mimeType: "image/gif", buffer: Buffer.from("GIF89a") });
      await form.getByText("Pick a PNG, JPEG or WebP picture.").waitFor();
      await picker.setInputFiles({ name: "my rig.png", mimeType: "image/png", buffer: ONE_PIXEL_PNG });
      await form.locator(".support-shot img").waitFor();
      await form.getByLabel("Short title").fill("Question about bands");
      await form.getByLabel("What happened? What did you expect?").fill("Which band is best at night for FT8?");
      await form.getByLabel("Type").selectOption("question");
      await form.getByLabel("Attach a screenshot of the Decoder").check();
      await form.getByRole("button", { name: "Create ticket and email" }).click();
      const saved = form.getByTestId("support-saved");
      await saved.waitFor();
      const folder = (await saved.locator(".support-dim").textContent()) ?? "";
      expect(folder).toContain(join(program.home, "Documents"));
      expect(readdirSync(folder)).toContain("my_rig.png");
      expect(readdirSync(folder)).not.toContain("decoder-log.txt");
      await shoot(page, "support-saved.png");
      await page.close();
    } finally {
      await program.stop();
      removeHome(program.home);
    }
  });
});
