// The front end's lint: ESLint's and typescript-eslint's recommended rules with type information,
// and React's rules of hooks.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["node_modules/", "dist/", "test-results/"] },
  js.configs.recommended,
  ...tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      // A leading underscore marks a binding kept for its position (a destructured slot, an
      // `infer` that only fixes a type argument's place).
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      // Our objects with methods (the store, the actions, the bridge) are closures made by
      // factory functions, never classes: a method taken off its object keeps working.
      "@typescript-eslint/unbound-method": "off",
    },
  },
  {
    files: ["src/**/*.test.ts", "src/app/testPage.ts", "e2e/**/*.ts"],
    rules: {
      // Tests read the frames and files they check as parsed JSON; their assertions check the shape.
      "@typescript-eslint/no-unsafe-assignment": "off",
      "@typescript-eslint/no-unsafe-member-access": "off",
      "@typescript-eslint/no-unsafe-argument": "off",
      "@typescript-eslint/no-unsafe-return": "off",
      // Fakes reject with the raw values the back end sends (texts, objects), as the program does.
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      // Fakes are async to match the interfaces they stand in for.
      "@typescript-eslint/require-await": "off",
    },
  },
  {
    files: ["eslint.config.js"],
    ...tseslint.configs.disableTypeChecked,
  },
);
