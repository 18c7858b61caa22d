import { describe, expect, it } from "vitest";
import { makerPages } from "./makerPages";

describe("makerPages", () => {
  const usual = {
    terms: "https://quorvane.com/terms/",
    privacy: "https://quorvane.com/privacy/",
    supportPage: "https://quorvane.com/support/",
    supportAddress: "support@quorvane.com",
  };
  it.each([
    ["no answer yet (or the demo)", null, usual],
    ["a build that names none", { maker_site: "", support_address: "" }, usual],
    [
      "the build's site, its trailing slash dropped, and address",
      { maker_site: "https://maker.example/", support_address: "help@maker.example" },
      {
        terms: "https://maker.example/terms/",
        privacy: "https://maker.example/privacy/",
        supportPage: "https://maker.example/support/",
        supportAddress: "help@maker.example",
      },
    ],
    [
      "a site without a mail domain",
      { maker_site: "https://127.0.0.1:4443", support_address: "" },
      { ...usual, terms: "https://127.0.0.1:4443/terms/", privacy: "https://127.0.0.1:4443/privacy/", supportPage: "https://127.0.0.1:4443/support/" },
    ],
  ])("%s", (_name, info, pages) => {
    expect(makerPages(info)).toEqual(pages);
  });
});
