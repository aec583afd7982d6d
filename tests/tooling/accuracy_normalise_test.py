"""The one normalisation of the accuracy bench and the end-to-end tests
(tests/e2e/support.normalise, as bench/accuracy_corpus.normalise),
given what speech recognisers that punctuate print, meets the real
recordings' references: upper case, numbers and titles in words, no
punctuation but apostrophes inside words."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))
from accuracy_corpus import normalise  # noqa: E402


class Normalise(unittest.TestCase):
    def check(self, cases):
        for given, expected in cases:
            with self.subTest(given=given):
                self.assertEqual(normalise(given), expected)

    def test_references_are_left_as_they_are(self):
        self.check([
            ("THERE'S IRON THEY SAY IN ALL OUR BLOOD", "THERE'S IRON THEY SAY IN ALL OUR BLOOD"),
            ("MARGARET SAID MISTER HALE", "MARGARET SAID MISTER HALE"),
        ])

    def test_punctuation_hyphens_and_quotes_go_apostrophes_inside_words_stay(self):
        self.check([
            ('Margaret," said Mr. Hale, as he returned.', "MARGARET SAID MISTER HALE AS HE RETURNED"),
            ("twenty-one shop-boys -- all of them!", "TWENTY ONE SHOP BOYS ALL OF THEM"),
            ("It\u2019s O\u2018Brien\u2019s, isn't it? 'Yes.'", "IT'S O'BRIEN'S ISN'T IT YES"),
        ])

    def test_titles_are_spelled_out_but_not_st(self):
        self.check([
            ("Mrs. Thornton and Mr Hale met Dr. Donaldson", "MISSUS THORNTON AND MISTER HALE MET DOCTOR DONALDSON"),
            ("Mr.Hale", "MISTER HALE"),
            ("Dr Who on Elm St.", "DR WHO ON ELM ST"),
        ])

    def test_numbers_in_digits_are_words(self):
        self.check([
            ("50% of $5.25, the 21st, at 10:30", "FIFTY PERCENT OF FIVE DOLLARS AND TWENTY FIVE CENTS THE TWENTY FIRST AT TEN THIRTY"),
            ("in 1887, 2,000 men and 3.5 tons", "IN EIGHTEEN EIGHTY SEVEN TWO THOUSAND MEN AND THREE POINT FIVE TONS"),
            ("the 1990s, the '80s and the 1900s", "THE NINETEEN NINETIES THE EIGHTIES AND THE NINETEEN HUNDREDS"),
        ])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
