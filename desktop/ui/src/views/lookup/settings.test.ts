import { describe, expect, it } from "vitest";
import { normalizeSettings } from "../../app/settings";

describe("normalizeSettings", () => {
  it("drops retired cluster nodes in any letter case and keeps the others", () => {
    const doc = normalizeSettings({
      services: {
        cluster_hosts: ["DXC.WA9PIE.NET:8000", "my.node.example:7300", 7],
        cluster_auto_hosts: ["dx.k3lr.com:23", "my.node.example:7300"],
      },
    });
    expect(doc.services.cluster_hosts).toEqual(["my.node.example:7300"]);
    expect(doc.services.cluster_auto_hosts).toEqual(["my.node.example:7300"]);
  });
});
