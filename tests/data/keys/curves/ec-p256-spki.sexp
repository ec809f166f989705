(10:public-key(3:ecc(5:curve10:NIST P-256)(1:q65:ÍH"“
æ§0?_ƒ”%ïÏ!r©WyÍ¦(ÍcÔç¶ÇF8*eŞ·éSNàGz°dó°"¢ÇHÉ9ô¾)))