import { describeNormalizing } from "../../app/testPage";

describeNormalizing([
  ["a partial contest exchange keeps its other fields", { contest: { exch: { fd_class: "2A" } } }, "contest.exch.serial_digits", 4],
  ["contest.skip_dupes is retired", { contest: { skip_dupes: true } }, "contest.skip_dupes", undefined],
]);
