(11:private-key(3:ecc(5:curve7:Ed25519)(5:flags5:eddsa)(1:q33:@ÄşÎ¾ÄE(ÓùÀ‡›:ĞsëP¾{ö?ér±‚î"W)(1:d32::K
¿94ÅÓ¶ì_ô\@_€Â:$D!¼)CW‹µN)))